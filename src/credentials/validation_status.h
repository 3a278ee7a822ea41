#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** Names a kind of key the app checks ("gemini", "openai", "huggingface"): a
 *  credential of the registry (credential_registry.h). Built only from string
 *  literals (consteval), so the name always outlives the value. */
class KeyedService {
public:
    constexpr KeyedService() = default;
    consteval explicit KeyedService(const char* key) : key_(key) {}

    constexpr std::string_view key() const { return key_; }
    friend constexpr bool operator==(KeyedService a, KeyedService b) { return a.key_ == b.key_; }
    friend constexpr auto operator<=>(KeyedService a, KeyedService b) { return a.key_ <=> b.key_; }
    friend std::ostream& operator<<(std::ostream& out, KeyedService id) { return out << id.key_; }

    static const KeyedService Gemini;
    static const KeyedService OpenAI;
    static const KeyedService HuggingFace;
    static const KeyedService Pollinations;

private:
    std::string_view key_;
};

inline constexpr KeyedService KeyedService::Gemini{"gemini"};
inline constexpr KeyedService KeyedService::OpenAI{"openai"};
inline constexpr KeyedService KeyedService::HuggingFace{"huggingface"};
inline constexpr KeyedService KeyedService::Pollinations{"pollinations"};

/** Why a key or token does not work, for the window to choose its message by; the
 *  error text says it to people. */
enum class KeyProblem {
    None,
    Missing,               ///< not set
    Format,                ///< not in the service's format (a token without "hf_")
    AuthenticationFailed,  ///< the service refused it
    NoImageModel,          ///< the key works, but its account lists no image model
    Other,
};

/** One service's verdict from a key check. */
struct ServiceStatus {
    bool available = false;
    std::string model;
    std::string error;
    KeyProblem problem = KeyProblem::None;
    /** Shown beside a passed Settings Check ("image model: gpt-image-1", a warning). */
    std::string note = {};
    /** A key that works, with something about to change (a model that shuts down
     *  soon): for tooltips and the troubleshooting guide. */
    std::string warning = {};
    /** Models the account offers, for the Settings dialog's model list. */
    std::vector<std::string> offered_models = {};
    /** Values a Settings Check proposes for empty fields (setting name to value). */
    std::map<std::string, std::string> proposed = {};
};

/** The key checks' result: one verdict per credential of the registry, in its order. */
class ValidationStatus {
public:
    /** The verdict on the credential, made (unavailable) when it has none yet. */
    ServiceStatus& operator[](KeyedService id);
    /** The verdict on the credential, or null when it was not checked. */
    const ServiceStatus* find(KeyedService id) const;
    ServiceStatus* find(KeyedService id);
    /** The verdict on the credential; an unavailable one when it was not checked. */
    const ServiceStatus& at(KeyedService id) const;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<KeyedService, ServiceStatus>> entries_;
};

/** The result of a Hugging Face token check. */
struct TokenCheckResult {
    bool available = false;
    std::string error;
    std::optional<std::string> user_info;
    KeyProblem problem = KeyProblem::None;
};

}  // namespace zorblax
