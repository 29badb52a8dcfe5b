// Run by the list-file tests from a folder of their choosing: finds database.txt beside itself
// through the executable's path as the program takes it, and prints what it read or the file
// error, as bytes.

#include "core/Exceptions.h"
#include "core/FileNames.h"
#include "core/StringList.h"

#include <cstdio>
#include <string>

int main() {
    std::string out;
    try {
        const std::string path = vcl::FileBesideExecutable(vcl::ExecutablePath(), "database.txt");
        out = "ENTRIES";
        for (const std::string& entry : vcl::LoadLinesFromFile(path))
            out += "|" + entry;
    } catch (const vcl::Exception& e) {
        out = "ERROR|" + e.Message();
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
