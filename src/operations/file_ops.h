#pragma once

#include <QString>

namespace zendrik {

class Session;

// Reads a HEX file into the session's image and shows it in the file labels;
// on any failure shows "Error to open file." and changes nothing.
bool Load_Hex_File(Session& session, const QString& path);

}  // namespace zendrik
