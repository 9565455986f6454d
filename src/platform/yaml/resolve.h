#pragma once
// YAML 1.1 resolution of plain scalars and the standard tags.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::yaml {

inline constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kBinaryTag = "tag:yaml.org,2002:binary";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTimestampTag = "tag:yaml.org,2002:timestamp";
inline constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";
inline constexpr std::string_view kMapTag = "tag:yaml.org,2002:map";
inline constexpr std::string_view kSeqTag = "tag:yaml.org,2002:seq";

/// The short form of a tag: "tag:yaml.org,2002:" written "!!", any other tag as it stands.
std::string short_tag(std::string_view tag);

/// What a plain scalar's text stands for.
struct PlainValue {
  enum class Kind { null, boolean, integer, big_integer, floating, timestamp, text };
  Kind kind = Kind::text;
  bool boolean = false;
  std::int64_t integer = 0;  ///< for Kind::integer
  std::uint64_t big = 0;     ///< for Kind::big_integer: above the signed 64-bit range
  double floating = 0;       ///< for Kind::floating
};

/// Resolves the text of an untagged plain scalar (bool, null and float words; integers in
/// decimal, 0x hex, 0-octal and 0b binary with signs and underscores; floats; timestamps).
PlainValue resolve_plain(std::string_view text);

/// The full tag of a resolved kind ("tag:yaml.org,2002:int" for both integer kinds).
std::string_view tag_of(PlainValue::Kind kind);

/// True for sexagesimal forms such as 1:30 or -1:30:00.5, which some readers take as numbers.
bool is_sexagesimal(std::string_view text);

}  // namespace platform::yaml
