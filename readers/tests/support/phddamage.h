/*
 * Makes a list of PHD files, each damaged in one way, together with the exact text and caption of
 * the message box that refuses it. Every case starts from the same small valid file: either a
 * field is changed before the file is built, or the finished bytes are cut short. The expected
 * texts contain sizes and byte positions of that file, so a change to its curves or to the
 * builder's layout changes them too.
 */
#pragma once
#include <string>
#include <vector>

#include "readers/tests/support/phdbuilder.h"

// Damaged PHD files, each with the refusal the import shows for it: the reader's
// tests and the import wizard's run the same list.
namespace nvtest {

struct PHDDamage {
  const char* what;
  std::string bytes;    // the file
  std::string text;     // the box's text for the file named as PHDDamages was given
  std::string caption;  // the box's caption
};

// Two curves of three channels: 1060 bytes, the counts of curve 1 at byte 1036,
// those of curve 2 at byte 1048.
inline PHDContent TwoShortCurves() {
  // A count takes four bytes, so three channels take 12: 1036 + 12 = 1048 for the second curve and
  // 1048 + 12 = 1060 for the end.
  PHDContent content;
  content.curveContents = {Curve({1, 2, 3}), Curve({4, 5, 6})};
  return content;
}

// The name is put into every expected text, so it has to be the name, without directory, under
// which the caller stores the files.
inline std::vector<PHDDamage> PHDDamages(const std::string& fileName) {
  const std::string file = "'" + fileName + "'";
  // The three openings tell how far reading came: the format check, the headers, or the counts.
  // The first goes with the import caption, the other two with the read caption.
  const std::string notPHD = "File " + file + " is not a PHD (PicoQuant) file: ";
  const std::string header = "Error reading header data of the file " + file + ": ";
  const std::string data = "Error reading data of the file " + file + ": ";
  const std::string import = "File Import Error", read = "File Read Error";
  // Builds new content for each case, so changes do not add up. The parameter is auto because each
  // lambda passed in has its own type.
  const auto changed = [](auto change) {
    PHDContent content = TwoShortCurves();
    change(content);
    return BuildPHD(content);
  };
  const std::string whole = BuildPHD(TwoShortCurves());
  // Many cases sit just past a limit: 513 curves, 65537 channels, and four channels in curve 2,
  // whose 16 bytes from byte 1048 end at 1064 in a file of 1060. The 500 curves are within the
  // limit of 512, so it is the file's size that refuses them. Cutting two bytes leaves half of the
  // last count, and 300 and 400 bytes end inside the text header and the binary header.
  return {
      {"version 1.0", changed([](PHDContent& c) { c.version = "1.0"; }),
       notPHD + "its format version is \"1.0\", not \"2.0\".", import},
      {"short text header", whole.substr(0, 300),
       notPHD + "the file has 300 bytes, fewer than the 328 bytes of the text header.", import},
      {"short binary header", whole.substr(0, 400),
       header + "the file has 400 bytes, fewer than the 536 bytes of the text and binary headers.", read},
      {"no curves", changed([](PHDContent& c) { c.curves = 0; }),
       header + "it announces 0 curves; a PHD file holds 1 to 512.", read},
      {"513 curves", changed([](PHDContent& c) { c.curves = 513; }),
       header + "it announces 513 curves; a PHD file holds 1 to 512.", read},
      {"more curves than the file holds", changed([](PHDContent& c) { c.curves = 500; }),
       header + "the file has 1060 bytes, too few for the 1 board and 500 curve headers it announces.", read},
      {"huge board count", changed([](PHDContent& c) { c.boards = 0x7FFFFFFF; }),
       header + "the file has 1060 bytes, too few for the 2147483647 board and 2 curve headers it announces.",
       read},
      {"huge channel count", changed([](PHDContent& c) { c.curveContents[1].channels = 65537; }),
       header + "curve 2 announces 65537 channels; a curve holds 0 to 65536.", read},
      {"negative channel count", changed([](PHDContent& c) { c.curveContents[0].channels = -4; }),
       header + "curve 1 announces -4 channels; a curve holds 0 to 65536.", read},
      {"offset past the end", changed([](PHDContent& c) { c.curveContents[1].offset = 1 << 30; }),
       data + "the counts of curve 2 (12 bytes from byte 1073741824) run past the end of the file, which has "
              "1060 bytes.",
       read},
      {"negative offset", changed([](PHDContent& c) { c.curveContents[0].offset = -8; }),
       data + "the counts of curve 1 start at byte -8, before the file's start.", read},
      {"counts run past the end", changed([](PHDContent& c) { c.curveContents[1].channels = 4; }),
       data + "the counts of curve 2 (16 bytes from byte 1048) run past the end of the file, which has 1060 "
              "bytes.",
       read},
      {"truncated counts", whole.substr(0, whole.size() - 2),
       data + "the counts of curve 2 (12 bytes from byte 1048) run past the end of the file, which has 1058 "
              "bytes.",
       read},
  };
}

}  // namespace nvtest
