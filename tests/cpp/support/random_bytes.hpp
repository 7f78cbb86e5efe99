#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace Tokfen {

// Every byte value equally likely, so that kernels meet each class of byte
// at every position of a block.
inline std::string random_bytes(std::size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() % 256);
    return bytes;
}

}  // namespace Tokfen
