// factory_text: "NAME-NUMBER" texts of the factory data's slots.
#include "core/factory_text.h"

#include <cstdlib>
#include <cstring>

bool factory_text_split(const char* text, uint8_t name[kFactoryTextName], uint8_t* number) {
    memset(name, 0, kFactoryTextName);
    const char* dash = strchr(text, '-');
    const size_t name_length = dash ? static_cast<size_t>(dash - text) : strlen(text);
    memcpy(name, text, name_length < kFactoryTextName ? name_length : kFactoryTextName);
    *number = 0xFF;
    if (!dash) return true;
    const char* digits = dash + 1;
    const size_t length = strlen(digits);
    if (length == 0 || length > 3 || strspn(digits, "0123456789") != length) return false;
    const int value = atoi(digits);
    if (value > kFactoryTextNumberMax) return false;
    *number = static_cast<uint8_t>(value);
    return true;
}
