// Escaping for pages.
#include "report/html.h"

#include <cctype>

namespace report {

// Each character is looked at once, so the "&" of an entity just written is not escaped again:
// "a<b" gives "a&lt;b". Single quotes pass unchanged, so attribute values need double quotes
// around them.
std::string escaped_html(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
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
        default:
            out += c;
        }
    }
    return out;
}

std::string script_safe(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "<" that ends the text has no next character and is copied as it is.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\/";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string capitalised(const std::string &text)
{
    std::string out = text;
    if (!out.empty()) {
        // toupper is undefined for most negative values, hence the cast to unsigned char.
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    }
    return out;
}

} // namespace report
