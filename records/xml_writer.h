// xml_writer: a small streaming XML writer with tab indentation, used by the XML datalog.
//
// One writer is one open output file and an indentation depth; a writer is used by one thread at a
// time (the caller's). Attribute values and texts are always made valid and escaped, so any name (any bytes)
// makes a well-formed document.
#pragma once

#include <cstdio>
#include <string>

// One attribute; attribute lists are arrays ended by an entry whose name is null.
struct xml_attribute {
    const char* name;
    const char* value;
};

struct xml_writer {
    FILE* stream = nullptr;
    int depth = 0;
};

// Opens (creates or truncates) a device path with depth 0; 0, or -1 after printing
// "Error to create xml file: PATH".
int xml_create(xml_writer* writer, const char* path);
// Flushes and closes the stream; 0, or -1 when a write of the document failed.
int xml_close(xml_writer* writer);
// Writes an indented start tag with its attributes and a newline; depth + 1.
void xml_open_element(xml_writer* writer, const char* name, const xml_attribute* attributes);
// depth - 1, then writes the indented end tag and a newline.
void xml_close_element(xml_writer* writer, const char* name);
// One line: start tag, the escaped text, end tag.
void xml_text_element(xml_writer* writer, const char* name, const xml_attribute* attributes,
                      const char* text);
// A text element holding the value as "%i".
void xml_int(xml_writer* writer, const char* name, const xml_attribute* attributes, int value);
// A text element holding a value in tenths as "[-]%d.%d" (the sign kept for -0.5).
void xml_tenths(xml_writer* writer, const char* name, const xml_attribute* attributes, int value);
// Text elements holding count values separated by ',' as "%.1f", "%d" or "0x%02X".
void xml_floats(xml_writer* writer, const char* name, const xml_attribute* attributes, const float* values,
                int count);
void xml_ints(xml_writer* writer, const char* name, const xml_attribute* attributes, const int* values,
              int count);
void xml_hex_bytes(xml_writer* writer, const char* name, const xml_attribute* attributes,
                   const unsigned char* values, int count);

// The text with every byte sequence that an XML document cannot hold replaced by U+FFFD: control
// characters other than tab, line feed and carriage return, bytes that are not UTF-8 (stray or
// missing continuation bytes, overlong forms, surrogates, values past U+10FFFF) and U+FFFE, U+FFFF.
std::string xml_valid_text(const char* text);
// The text as element content (made valid first): itself, or wrapped in CDATA when it holds < > ' " or & (a
// "]]>" inside is split over two CDATA sections so that it cannot end the section early).
std::string xml_escape_text(const char* text);
// The text as an attribute value (made valid first): & < > " ' as entities, tab and line ends as
// character references.
std::string xml_escape_attribute(const char* text);
// A value in tenths as text: "%d.%d" with the sign written separately ("-0.5").
std::string xml_tenths_text(int value);
