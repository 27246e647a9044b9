/*
 * Turns one ExportEntry into the text of a VOC annotation, appended to the caller's string.
 * append_voc_annotation() first checks the file name and every label for control characters, then
 * writes the elements in a fixed order. Text goes through append_element(), which escapes it;
 * bounds go through append_number(), which makes the decimal first and then takes the same path.
 */
#include "export/voc_writer.h"

#include "export/export_box.h"

namespace annosift {
namespace {

// Whether `text` holds a byte XML 1.0 cannot hold as text.
bool holds_control(std::string_view text) {
  for (const char c : text) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and so
    // count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the one exemption: a line feed or carriage return is refused too.
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return true;
  }
  return false;
}

void append_escaped(std::string_view text, std::string* out) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      default:
        out->push_back(c);
    }
  }
}

// "<tabs><name>text</name>\n".
void append_element(int depth, const char* name, std::string_view text,
                    std::string* out) {
  out->append(static_cast<size_t>(depth), '\t');
  *out += '<';
  *out += name;
  *out += '>';
  append_escaped(text, out);
  *out += "</";
  *out += name;
  *out += ">\n";
}

void append_number(int depth, const char* name, double value,
                   std::string* out) {
  std::string text;
  append_shortest_decimal(value, &text);
  append_element(depth, name, text, out);
}

}  // namespace

Status append_voc_annotation(const ExportEntry& entry, std::string* out) {
  if (holds_control(entry.file_name)) {
    return Status::BadContent(entry.annotation_path,
                              "the image's name holds a control character, "
                              "which VOC's XML cannot hold");
  }
  // Both checks come before the first append, so a refusal here leaves `*out` untouched. Objects
  // are counted from 1 in the message.
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    if (holds_control(entry.objects[k].label)) {
      return Status::BadContent(
          entry.annotation_path,
          "kept object " + std::to_string(k + 1) +
              ": its label holds a control character, which VOC's XML "
              "cannot hold");
    }
  }
  out->append("<annotation>\n");
  append_element(1, "folder", "JPEGImages", out);
  append_element(1, "filename", entry.file_name, out);
  out->append("\t<size>\n");
  append_element(2, "width", std::to_string(entry.width), out);
  append_element(2, "height", std::to_string(entry.height), out);
  out->append("\t</size>\n");
  for (const ExportObject& object : entry.objects) {
    out->append("\t<object>\n");
    append_element(2, "name", object.label, out);
    // Tests whether the flag is present, not its value: a flag of 0 is still written, and only an
    // absent one gets no element.
    if (object.truncated) {
      append_element(2, "truncated", std::to_string(*object.truncated), out);
    }
    if (object.difficult) {
      append_element(2, "difficult", std::to_string(*object.difficult), out);
    }
    out->append("\t\t<bndbox>\n");
    append_number(3, "xmin", object.xmin, out);
    append_number(3, "ymin", object.ymin, out);
    append_number(3, "xmax", object.xmax, out);
    append_number(3, "ymax", object.ymax, out);
    out->append("\t\t</bndbox>\n\t</object>\n");
  }
  out->append("</annotation>\n");
  return Status();
}

}  // namespace annosift
