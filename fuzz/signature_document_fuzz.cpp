// The signature document reader and the check of a document's signatures on
// arbitrary bytes: whatever the reader accepts is written back and read again
// to the same signatures, and bytes that nobody signed are never vouched for.
// The RFC 3339 reader gets the same bytes: a time it accepts is written back
// and read again to the same second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/utc_time.h"
#include "core/trust/signed_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto time = dunmarr::parse_utc_time(bytes)) {
        if (dunmarr::parse_utc_time(dunmarr::utc_time_text(*time)) != time) std::abort();
    }
    static const std::string trusted[] = {std::string(64, 'a')};
    if (dunmarr::check_signatures("version.json", "unsigned", bytes, trusted).ok()) std::abort();
    const auto signatures = dunmarr::parse_signature_document(bytes);
    if (!signatures.ok()) return 0;
    const auto again =
        dunmarr::parse_signature_document(dunmarr::signature_document_json(*signatures));
    if (!again.ok() || *again != *signatures) std::abort();
    return 0;
}
