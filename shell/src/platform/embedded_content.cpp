/*
 * Finds an asset by scanning the generated table in order and decompresses it afresh on each call,
 * so the caller owns the bytes.
 */
#include "embedded_content.h"

#include "embedded_assets.h" // generated at build time from the front-end directory

#include <brotli/decode.h>
#include <cstdint>

namespace platform {

std::optional<Asset> find_asset(std::string_view path) {
    for (const auto& entry : embedded_assets) {
        if (entry.path != path)
            continue;
        std::string bytes(entry.original_size, '\0');
        size_t size = bytes.size();
        // `size` goes in as the buffer's capacity and comes back as the bytes written; a short
        // result would leave trailing zeros, so it is rejected.
        if (BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &size,
                                    reinterpret_cast<uint8_t*>(bytes.data())) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            size != bytes.size())
            return std::nullopt;
        return Asset{std::move(bytes), std::string(entry.content_type)};
    }
    return std::nullopt;
}

} // namespace platform
