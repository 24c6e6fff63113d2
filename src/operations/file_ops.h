#pragma once

#include "operations/outcome.h"

#include <QString>

namespace zendrik {

class Session;

// Reads a HEX file into the session's image and shows it in the file labels;
// on any failure shows "Error to open file." and changes nothing (FileError).
Outcome Load_Hex_File(Session& session, const QString& path);

// LOAD FILE / File, "Load File" once a file is chosen: Load_Hex_File under
// the one-exchange guard.
Outcome loadFile(Session& session, const QString& path);

}  // namespace zendrik
