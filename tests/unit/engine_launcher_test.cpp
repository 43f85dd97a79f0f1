/*
 * Checks that the engine's path is formed by swapping the last component of the executable's path,
 * and that system errors read as description plus number.
 */
#include "engine_launcher.h"
#include "platform/os_error.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(EnginePath, IsTheEngineBesideTheExecutable) {
    EXPECT_EQ(engine_path_beside("/opt/x/shell"), "/opt/x/orvel-backend");
    EXPECT_EQ(engine_path_beside("/usr/lib/orvel-vt/orvel-vt"), "/usr/lib/orvel-vt/orvel-backend");
    EXPECT_EQ(engine_path_beside("/shell"), "/orvel-backend");
    // Without a slash there is no folder to look in, so no path is given.
    EXPECT_EQ(engine_path_beside("shell"), std::nullopt);
}

TEST(OsErrorText, IsTheDescriptionThenTheNumber) {
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(platform::os_error_text(ENOEXEC), "Exec format error (os error 8)");
}
