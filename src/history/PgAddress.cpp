// The checks of a plant database's address, before anything connects to it.
#include "history/PgSession.h"
#include "history/PlantForwarder.h"

#include <libpq-fe.h>

#include <cctype>
#include <memory>
#include <string_view>

namespace kp {

namespace {

constexpr std::string_view kMask = "***";

struct OptionsDeleter {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// The value of password=... in a key=value string, from its first character to past its end.
size_t ValueEnd(const std::string& text, size_t begin) {
    if (begin < text.size() && text[begin] == '\'') {
        for (size_t i = begin + 1; i < text.size(); ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '\'')
                return i + 1;
        }
        return text.size();
    }
    size_t end = begin;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n')
        ++end;
    return end;
}

// A URI parameter's name as libpq reads it: percent-encoded bytes decoded.
std::string Decoded(std::string_view name) {
    const auto hex = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                           : std::tolower(c) - 'a' + 10;
    };
    std::string text;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() &&
            std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
            text += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
            i += 2;
        } else {
            text += name[i];
        }
    }
    return text;
}

// The address as given with every password in it masked, for messages. It works on text libpq
// may have refused, so it masks generously: in a URI everything between the user name and the
// last '@', and the value of each parameter named password (spelt out or percent-encoded).
std::string WithoutPassword(const std::string& address) {
    std::string text = address;
    if (IsPostgresAddress(text)) {
        const size_t start = text.find("://") + 3;
        size_t at = text.rfind('@');
        const size_t colon = text.find(':', start);
        if (at != std::string::npos && at > start && colon < at) {
            text.replace(colon + 1, at - colon - 1, kMask);
            at = colon + 1 + kMask.size();
        }
        size_t begin = text.find('?', at != std::string::npos && at > start ? at : start);
        while (begin < text.size()) {
            ++begin; // past the '?' or '&'
            size_t end = std::min(text.find('&', begin), text.size());
            const size_t equals = text.find('=', begin);
            if (equals < end &&
                Decoded(std::string_view(text).substr(begin, equals - begin)) == "password") {
                text.replace(equals + 1, end - equals - 1, kMask);
                end = equals + 1 + kMask.size();
            }
            begin = end;
        }
        return text;
    }
    for (size_t p = text.find("password"); p != std::string::npos;
         p = text.find("password", p + 1)) {
        size_t i = p + 8;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        text.replace(i, ValueEnd(text, i) - i, kMask);
    }
    return text;
}

// libpq's reason without the parts of the address it quotes (a quoted part may be the password
// or hold it); only its own quoted marks stay.
std::string ReasonWithoutQuotes(const std::string& reason) {
    std::string text;
    for (size_t i = 0; i < reason.size(); ++i) {
        if (reason[i] != '"') {
            text += reason[i];
            continue;
        }
        const size_t close = reason.find('"', i + 1);
        const std::string quoted =
            reason.substr(i, close == std::string::npos ? std::string::npos : close - i + 1);
        if (quoted == "\"]\"" || quoted == "\"=\"")
            text += quoted;
        if (close == std::string::npos)
            break;
        i = close;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == ':'))
        text.pop_back();
    for (size_t p; (p = text.find("  ")) != std::string::npos;)
        text.erase(p, 1);
    return text;
}

// A Unix socket (a folder, or an abstract one) or the loopback.
bool IsLocalHost(std::string_view host) {
    const bool loopback4 = host.rfind("127.", 0) == 0 &&
                           host.find_first_not_of("0123456789.") == std::string_view::npos;
    return host.empty() || host.front() == '/' || host.front() == '@' || host == "localhost" ||
           host == "::1" || loopback4;
}

// Every entry of a comma-separated host list that is not this computer, joined.
std::string RemoteHosts(const char* list) {
    std::string remote;
    const std::string_view hosts = list ? list : "";
    size_t begin = 0;
    while (begin <= hosts.size()) {
        const size_t end = std::min(hosts.find(',', begin), hosts.size());
        const std::string_view host = hosts.substr(begin, end - begin);
        if (!IsLocalHost(host))
            remote += (remote.empty() ? "" : ", ") + std::string(host);
        begin = end + 1;
    }
    return remote;
}

} // namespace

std::string CheckPostgresAddress(const std::string& conninfo) {
    char* parseError = nullptr;
    const Options options(PQconninfoParse(conninfo.c_str(), &parseError));
    if (!options) {
        const std::string reason = ReasonWithoutQuotes(PgOneLine(parseError));
        PQfreemem(parseError);
        return "not a PostgreSQL address (" + (reason.empty() ? "out of memory" : reason) +
               "): " + WithoutPassword(conninfo);
    }
    for (PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && o->val[0])
            return "the PostgreSQL address carries a password; put it in ~/.pgpass "
                   "(or the file PGPASSFILE names) instead";
    return {};
}

std::string PostgresAddressWarning(const std::string& conninfo) {
    const Options options(PQconninfoParse(conninfo.c_str(), nullptr));
    if (!options)
        return {};
    std::string remote;
    bool disabled = false;
    for (PQconninfoOption* o = options.get(); o->keyword; ++o) {
        const std::string_view key = o->keyword;
        if (key == "sslmode")
            disabled = o->val && std::string_view(o->val) == "disable";
        else if (key == "host" || key == "hostaddr")
            if (const std::string hosts = RemoteHosts(o->val); !hosts.empty())
                remote += (remote.empty() ? "" : ", ") + hosts;
    }
    if (!disabled || remote.empty())
        return {};
    return "history: the plant address turns TLS off (sslmode=disable) for " + remote +
           ", which is not this computer: the events cross the network unencrypted; use "
           "sslmode=verify-full (or at least sslmode=require)";
}

} // namespace kp
