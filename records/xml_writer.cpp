// xml_writer: a small streaming XML writer with tab indentation.
#include "records/xml_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// What stands for a byte sequence that a document cannot hold: U+FFFD REPLACEMENT CHARACTER.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

void indent(xml_writer* writer) {
    for (int i = 0; i < writer->depth; ++i) fputc('\t', writer->stream);
}

void start_tag(xml_writer* writer, const char* name, const xml_attribute* attributes) {
    fprintf(writer->stream, "<%s", name);
    for (const xml_attribute* a = attributes; a && a->name; ++a)
        fprintf(writer->stream, " %s=\"%s\"", a->name,
                xml_escape_attribute(a->value ? a->value : "").c_str());
    fputc('>', writer->stream);
}

// One line holding an already escaped content.
void content_line(xml_writer* writer, const char* name, const xml_attribute* attributes,
                  const std::string& content) {
    if (!writer->stream) return;
    indent(writer);
    start_tag(writer, name, attributes);
    fprintf(writer->stream, "%s</%s>\n", content.c_str(), name);
}

template <typename T, typename Format>
std::string joined(const T* values, int count, Format format) {
    std::string out;
    char cell[32];
    for (int i = 0; i < count; ++i) {
        format(cell, sizeof cell, values[i]);
        if (i) out += ',';
        out += cell;
    }
    return out;
}

}  // namespace

int xml_create(xml_writer* writer, const char* path) {
    writer->stream = plat_fopen(path, "w+");
    writer->depth = 0;
    if (!writer->stream) {
        printf("Error to create xml file: %s\n", path);
        return -1;
    }
    return 0;
}

int xml_close(xml_writer* writer) {
    if (!writer->stream) return -1;
    bool failed = ferror(writer->stream) != 0;
    failed |= fclose(writer->stream) != 0;
    writer->stream = nullptr;
    return failed ? -1 : 0;
}

void xml_open_element(xml_writer* writer, const char* name, const xml_attribute* attributes) {
    if (!writer->stream) return;
    indent(writer);
    start_tag(writer, name, attributes);
    fputc('\n', writer->stream);
    ++writer->depth;
}

void xml_close_element(xml_writer* writer, const char* name) {
    if (!writer->stream) return;
    if (writer->depth > 0) --writer->depth;
    indent(writer);
    fprintf(writer->stream, "</%s>\n", name);
}

void xml_text_element(xml_writer* writer, const char* name, const xml_attribute* attributes,
                      const char* text) {
    content_line(writer, name, attributes, xml_escape_text(text ? text : ""));
}

void xml_int(xml_writer* writer, const char* name, const xml_attribute* attributes, int value) {
    content_line(writer, name, attributes, std::to_string(value));
}

void xml_tenths(xml_writer* writer, const char* name, const xml_attribute* attributes, int value) {
    content_line(writer, name, attributes, xml_tenths_text(value));
}

void xml_floats(xml_writer* writer, const char* name, const xml_attribute* attributes, const float* values,
                int count) {
    content_line(writer, name, attributes,
                 joined(values, count, [](char* b, size_t n, float v) { snprintf(b, n, "%.1f", v); }));
}

void xml_ints(xml_writer* writer, const char* name, const xml_attribute* attributes, const int* values,
              int count) {
    content_line(writer, name, attributes,
                 joined(values, count, [](char* b, size_t n, int v) { snprintf(b, n, "%d", v); }));
}

void xml_hex_bytes(xml_writer* writer, const char* name, const xml_attribute* attributes,
                   const unsigned char* values, int count) {
    content_line(writer, name, attributes, joined(values, count, [](char* b, size_t n, unsigned char v) {
                     snprintf(b, n, "0x%02X", v);
                 }));
}

std::string xml_valid_text(const char* text) {
    std::string out;
    if (!text) return out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; bytes[i];) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            const bool allowed = lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r';
            if (allowed)
                out += static_cast<char>(lead);
            else
                out += kReplacement;
            ++i;
            continue;
        }
        // The length of the sequence, its first bits and the least value it may encode (so that an
        // overlong form is refused).
        size_t length = 0;
        uint32_t code = 0, least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t taken = 1;
        for (; taken < length && (bytes[i + taken] & 0xC0) == 0x80; ++taken)
            code = code << 6 | (bytes[i + taken] & 0x3F);
        const bool character = taken == length && code >= least && code <= 0x10FFFF &&
                               !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
        if (character)
            out.append(text + i, length);
        else
            out += kReplacement;
        i += taken;
    }
    return out;
}

std::string xml_escape_text(const char* text) {
    if (!text) return "";
    const std::string valid = xml_valid_text(text);
    // A reader turns a carriage return into a line feed; as a character reference it stays.
    constexpr const char* kCarriageReturn = "&#13;";
    std::string out;
    if (valid.find_first_of("<>'\"&") == std::string::npos) {
        for (char c : valid) {
            if (c == '\r')
                out += kCarriageReturn;
            else
                out += c;
        }
        return out;
    }
    out = "<![CDATA[";
    for (const char* p = valid.c_str(); *p; ++p) {
        if (strncmp(p, "]]>", 3) == 0) {
            out += "]]]]><![CDATA[>";
            p += 2;
        } else if (*p == '\r') {
            out += std::string("]]>") + kCarriageReturn + "<![CDATA[";
        } else {
            out += *p;
        }
    }
    return out + "]]>";
}

std::string xml_escape_attribute(const char* text) {
    const std::string valid = xml_valid_text(text);
    std::string out;
    for (const char* p = valid.c_str(); *p; ++p) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // A parser turns these into blanks inside an attribute; as references they stay.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += *p;
        }
    }
    return out;
}

std::string xml_tenths_text(int value) {
    long v = value;
    char text[24];
    snprintf(text, sizeof text, "%s%ld.%ld", v < 0 ? "-" : "", labs(v) / 10, labs(v) % 10);
    return text;
}
