// The names an image records otherwise than the user named the entries: a Joliet name
// cut to the length Joliet holds, or with a character Joliet cannot hold replaced,
// listed so that a person sees what each became before it is on a disc.
#pragma once

#include <string>
#include <vector>

#include "iso/layout.h"
#include "iso/names.h"
#include "iso/tree.h"

namespace velmora::iso {

struct NameChange {
    std::string path;      // the entry in the image, "\Albums\A very long title....mp3"
    std::string recorded;  // its Joliet name as recorded (UTF-8), without ";1"
};

// Every entry of `tree` whose Joliet name differs from its own, in the tree's order (folders
// first, then files), from a plan of `tree` made with Joliet names (the builder's
// clsISO9660Writer::JolietNameChanges asks its own).
std::vector<NameChange> jolietNameChanges(const Tree& tree, const Layout& layout);

}  // namespace velmora::iso
