// Pictures found by name: which file names are pictures, and the pictures of a folder in the
// order people number their files.
#pragma once

#include <string>
#include <vector>

namespace animora {

// The extensions of the pictures Animora reads, lower case with their dot (".bmp", ".jpg", ...), as
// the table of picture formats (pictureformats.h) lists them.
const std::vector<std::string>& PictureExtensions();

// True when the name ends in one of PictureExtensions, in any mix of case.
bool HasPictureExtension(const std::string& path);

// Compares two names as people order numbered files: runs of digits by their value ("frame2"
// before "frame10"), everything else byte by byte with letters in any case alike ("frame1"
// before "Z"); names that tie that way ("a01", "a1", "A1") fall back to plain byte order.
// Negative, zero or positive like strcmp.
int CompareNaturally(const std::string& a, const std::string& b);

// The pictures directly in `folder` (no subfolders, no hidden files, only regular files with a
// picture extension), as full paths in natural name order, without the file `leaveOut` names
// when it is one of them (the output being written: a GIF written into the folder of its own
// pictures is never read back as one of them). Fails with EFOpenError when the folder cannot be
// read.
std::vector<std::string> PicturesInFolder(const std::string& folder, const std::string& leaveOut = {});

} // namespace animora
