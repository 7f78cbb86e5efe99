#include "tokenizer/import/hf_tokenizer_location.hpp"

#include <cstdlib>
#include <string_view>

#include "tokenizer/error.hpp"
#include "tokenizer/import/vocabulary_file.hpp"
#include "tokenizer/platform/file.hpp"

namespace Tokfen {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    return path;
}

// "name" or "owner/name", each part of the characters the hub allows and
// neither starting with a dot: anything else is only ever a path.
bool is_repository_id(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto part_is_valid = [](std::string_view part) {
        if (part.empty() || part.front() == '.' || part.front() == '-') return false;
        for (const char c : part) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '.' || c == '_' || c == '-';
            if (!allowed) return false;
        }
        return part.find("..") == std::string_view::npos;
    };
    if (slash == std::string_view::npos) return part_is_valid(text);
    return part_is_valid(text.substr(0, slash)) && part_is_valid(text.substr(slash + 1));
}

// The first line of a small text file (a ref holds a commit's hash), or
// nothing when it cannot be read.
std::optional<std::string> first_line(const std::string& path) {
    if (platform::kind_of(path) != platform::PathKind::regular) return std::nullopt;
    try {
        std::string text = read_vocabulary_file(path, path);
        const std::size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos) text.resize(end);
        return text;
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

HfCacheSearch HfCacheSearch::from_environment() {
    HfCacheSearch search;
    search.hub_cache = environment("HF_HUB_CACHE");
    if (!search.hub_cache) search.hub_cache = environment("HUGGINGFACE_HUB_CACHE");
    search.hf_home = environment("HF_HOME");
    search.xdg_cache_home = environment("XDG_CACHE_HOME");
    search.home = environment("HOME");
#ifdef _WIN32
    if (!search.home) search.home = environment("USERPROFILE");
#endif
    return search;
}

std::string HfCacheSearch::folder() const {
    if (hub_cache) return *hub_cache;
    if (hf_home) return joined(*hf_home, "hub");
    if (xdg_cache_home) return joined(joined(*xdg_cache_home, "huggingface"), "hub");
    if (home) return joined(joined(joined(*home, ".cache"), "huggingface"), "hub");
    return {};
}

std::string hf_tokenizer_path(const std::string& given, const HfCacheSearch& cache) {
    const platform::PathKind kind = platform::kind_of(given);
    if (kind == platform::PathKind::directory) {
        // A folder without one is read as the file it was given as, and
        // refused as a folder (EISDIR), as before folders were looked in.
        std::string file = joined(given, "tokenizer.json");
        return platform::kind_of(file) == platform::PathKind::missing ? given : file;
    }
    if (kind != platform::PathKind::missing || !is_repository_id(given)) return given;
    // The hub names a model repository's folder models--owner--name, and
    // keeps the commit each branch points to in refs/.
    const std::string hub = cache.folder();
    std::string repository = "models--";
    for (const char c : given) {
        if (c == '/') {
            repository += "--";
        } else {
            repository += c;
        }
    }
    const std::string folder = joined(hub, repository);
    const std::string ref = joined(joined(folder, "refs"), "main");
    std::string looked = "no file or folder " + given + " here, and no snapshot of the repository " + given +
                         " in the Hugging Face cache";
    if (hub.empty()) {
        looked += " (no cache folder: HF_HUB_CACHE, HF_HOME, XDG_CACHE_HOME and HOME are unset)";
    } else if (const std::optional<std::string> commit = first_line(ref); commit && !commit->empty()) {
        std::string file = joined(joined(joined(folder, "snapshots"), *commit), "tokenizer.json");
        if (platform::kind_of(file) != platform::PathKind::missing) return file;
        looked += " (looked for " + file + ")";
    } else {
        looked += " (looked for " + ref + ")";
    }
    throw Error(ErrorKind::not_found,
                looked + "; nothing is downloaded: fetch it once with huggingface_hub (or transformers) online, or "
                         "give the folder or file",
                given);
}

}  // namespace Tokfen
