#pragma once
// Names as the card's FAT-family file system holds them. The scanner's card is FAT32 or exFAT:
// a name there is compared ignoring letter case, some characters cannot be part of it, a
// trailing dot or blank is dropped by the system that writes it, and the device names of the
// scanner's and the PC's world (CON, NUL, COM1 ...) name no file at all. A name that passes on
// the computer's disk may thus land on the card as another file, as none, or as half of two.

#include <string>
#include <string_view>

namespace kest {

// Why the card cannot hold `name` as the name of one file or folder, in a few words ("the
// device name CON", "a trailing dot", "the character ':'"); empty when it can. A device name
// counts with any extension and any letter case ("nul.txt", "Com1.dat"), as it does there.
std::string CardNameProblem(std::string_view name);

}  // namespace kest
