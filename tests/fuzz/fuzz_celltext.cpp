// Any column description with any value bytes gives some text and never reads past the value.
#include "db/FieldText.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    // The description as the server could send it; a type the grid leaves out gets any kind.
    XSQLVAR var{};
    std::memcpy(&var.sqltype, data, 2);
    std::memcpy(&var.sqlscale, data + 2, 2);
    std::memcpy(&var.sqlsubtype, data + 4, 2);
    var.sqllen = data[6]; // a CHAR is padded to its length in characters
    ibx::TFieldDef field;
    if (const auto described = ibx::DescribeField(var, 0)) {
        field = *described;
    } else {
        field.Kind = static_cast<ibx::TFieldKind>(data[6] % 10);
        field.Type = static_cast<ibx::TValueType>(data[6] % 12);
        field.Octets = (data[7] & 32) != 0;
    }
    // The value lives in its own heap block of exactly its size, so a read past it is caught.
    const size_t len = size - 8;
    std::string value(reinterpret_cast<const char*>(data + 8), len);
    ibx::TCellView cell{(data[7] & 1) != 0, std::string_view(value.data(), value.size())};
    vcl::TFormatSettings fs;
    fs.TwentyFourHour = (data[7] & 2) == 0;
    fs.TimeLeadingZero = (data[7] & 4) != 0;
    fs.TimeMarkerFirst = (data[7] & 8) != 0;
    fs.DecimalSeparator = (data[7] & 16) ? ',' : '.';
    (void)ibx::CellText(field, cell, fs);
    return 0;
}
