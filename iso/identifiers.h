// The volume identifier texts: upper-cased, reduced to the characters that
// ECMA-119 allows in their fields (7.4), and cut to the field's width.
#pragma once

#include <string>
#include <string_view>

namespace velmora::iso {

inline constexpr size_t kVolumeIdWidth = 32;     // System and Volume Identifier
inline constexpr size_t kPublisherIdWidth = 128;  // Publisher and Application Identifier

// d-characters (7.4.1) plus "." and "-".
std::string filterDCharacters(std::string_view text, size_t longest);
// a-characters (7.4.1): space ! " % & ' ( ) * + , - . / : ; < = > ? digits A-Z _
std::string filterACharacters(std::string_view text, size_t longest);

}  // namespace velmora::iso
