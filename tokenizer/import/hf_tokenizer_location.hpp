#pragma once

#include <optional>
#include <string>

namespace Tokfen {

// Where Hugging Face's hub keeps downloaded repositories, as huggingface_hub
// decides it: HF_HUB_CACHE (or the older HUGGINGFACE_HUB_CACHE), else
// HF_HOME/hub, else XDG_CACHE_HOME/huggingface/hub, else
// ~/.cache/huggingface/hub. The environment is read by from_environment only.
struct HfCacheSearch {
    std::optional<std::string> hub_cache;
    std::optional<std::string> hf_home;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;

    static HfCacheSearch from_environment();
    // The hub cache folder these settings name; empty when there is none
    // (no variable set and no home folder).
    std::string folder() const;
};

// The tokenizer.json that `given` stands for: the file itself; a folder's
// tokenizer.json (a save_pretrained output, a snapshot); or, for a name
// shaped as a repository id ("gpt2", "org/name") that is no file or folder,
// the tokenizer.json of that repository's snapshot of its main branch in the
// hub cache (nothing is downloaded). Throws Error (not_found) when a
// repository id is found neither as a path nor in the cache, naming the
// places looked; anything else that is no file (a folder without a
// tokenizer.json included) is left to the reading to refuse, as a path.
std::string hf_tokenizer_path(const std::string& given, const HfCacheSearch& cache);

}  // namespace Tokfen
