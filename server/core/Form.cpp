/*
 * Splits a form body at & and the first = before decoding, so an encoded separator stays inside
 * its name or value; order and repeated names are kept.
 */
#include "server/core/Form.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace server {
namespace {

std::string decode(std::string_view encoded) {
    if (encoded.find_first_of("%+") == std::string_view::npos) return std::string(encoded);   // nothing to decode
    std::string spaced(encoded);
    // Done before the percent decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
    // b+c".
    for (char& c : spaced)
        if (c == '+') c = ' ';
    int length = 0;
    // The handle argument is ignored by libcurl since 7.82; decoding needs no connection.
    std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, spaced.data(), static_cast<int>(spaced.size()), &length), &curl_free);
    if (!decoded) return {};
    // %00 decodes to a zero byte, so the length must be passed.
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

} // namespace

FormFields parseForm(std::string_view body) {
    FormFields fields;
    fields.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '&')) + 1);
    std::string_view previousName;   // a query repeats "data%5B%5D" up to 1,004 times: decode it once
    while (!body.empty()) {
        const auto end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        // A body starting with "=x" has an empty name equal to the initial previousName, but no
        // field to copy from yet.
        std::string decodedName = !fields.empty() && name == previousName ? fields.back().first : decode(name);
        previousName = name;
        // "a=b=c" gives the value "b=c"; "a" alone gives an empty one.
        fields.emplace_back(std::move(decodedName),
                            equals == std::string_view::npos ? std::string{} : decode(pair.substr(equals + 1)));
    }
    return fields;
}

} // namespace server
