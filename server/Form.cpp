/*
 * Splits a URL-encoded form body into decoded name and value pairs, kept in the order they came
 * and with repeated names left in, using libcurl for the percent escapes.
 */
#include "server/Form.h"

#include <curl/curl.h>

#include <memory>

namespace server {
namespace {

std::string decode(std::string_view encoded) {
    std::string spaced(encoded);
    // Plus signs turn to spaces before unescaping, so an escaped plus survives: a+b%2Bc gives "a
    // b+c".
    for (char& c : spaced)
        if (c == '+') c = ' ';
    int length = 0;
    // The handle argument is ignored by libcurl since 7.82; decoding needs no connection.
    std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, spaced.data(), static_cast<int>(spaced.size()), &length), &curl_free);
    if (!decoded) return {};
    // The length is passed since %00 may put a zero byte inside the text.
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

} // namespace

FormFields parseForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const auto end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            fields.emplace_back(decode(pair), std::string{});
        else
            fields.emplace_back(decode(pair.substr(0, equals)), decode(pair.substr(equals + 1)));
    }
    return fields;
}

} // namespace server
