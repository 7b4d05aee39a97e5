// Test helper: schema messages made and read by protoc (the real reader) from their text form.
#pragma once

#include <string>

// Encodes a message of the schema (e.g. "QV7.Log") from text form into the file; true on success.
bool protoc_encode(const std::string& message, const std::string& text, const std::string& real_path);
// Decodes the file as that message into text form; "" when protoc refuses it.
std::string protoc_decode(const std::string& message, const std::string& real_path);
