/*
 * Prints a summary line for each table of the named streams and, on request, its live rows with
 * their fields, reading the server without changing it.
 */
#include "app/listing.h"

#include "market/row_image.h"

namespace exchsim {

void PrintTables(const zvexch::ReplServer& server, const std::vector<std::string>& streams,
                 bool rows, std::FILE* out) {
    for (const std::string& name : streams) {
        const zvexch::ReplStream* stream = server.Stream(name);
        // A name the server does not know is passed over silently.
        if (stream == nullptr) continue;
        for (size_t t = 0; t < stream->Tables().size(); ++t) {
            const zvexch::ReplTable& table = *stream->Tables()[t];
            const std::vector<const zvexch::ReplRow*> live = table.From(0);
            std::fprintf(out, "table %s.%s rows %zu head %lld\n", name.c_str(),
                         table.Name().c_str(), live.size(), static_cast<long long>(table.Head()));
            if (!rows) continue;
            for (const zvexch::ReplRow* row : live) {
                // Rows carry the table's index within its stream, not its name, so the order of
                // Tables() shows in the output.
                std::string line = "row " + std::to_string(t) + " " + std::to_string(row->id) +
                                   " " + std::to_string(row->revision);
                for (size_t f = 0; f < table.Fields().size(); ++f)
                    line += " " + table.FieldName(f) + "=" + ShownFieldText(table, *row, f);
                std::fprintf(out, "%s\n", line.c_str());
            }
        }
    }
    // Into a pipe or file stdout is buffered; flushing lets a reader see the listing at once.
    std::fflush(out);
}

}  // namespace exchsim
