#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace zorblax::test {

/** Sets and unsets environment variables for one test and puts every variable it
 *  touched (or that a .env load may touch, via remember()) back as it was. */
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    /** Sets the variable, or unsets it for nullopt. */
    void assign(const std::string& name, const std::optional<std::string>& value) {
        if (value) set(name, *value);
        else unset(name);
    }
    void remember(const std::string& name) {
        if (saved_.contains(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zorblax::test
