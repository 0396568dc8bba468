// Writes the stored layout of the program's windows as JSON, for the end-to-end tests
// to find their places from: per form its client size, and per control its place in
// the client area (and a grid's column widths). Built and run by the build.
//
// Usage: layoutdump OUT.json
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/DBGrids.h"
#include "src/Unit1.h"
#include "src/Unit2.h"
#include "src/Unit3.h"
#include "src/Unit4.h"
#include "tests/common/StoredLayout.h"

namespace {

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void Dump(std::ofstream& out, TForm* form, bool last) {
    out << "  " << Json(form->Name()) << ": {\n    \"client\": [" << form->ClientWidth() << ", "
        << form->ClientHeight() << "],\n    \"controls\": {";
    const char* sep = "\n";
    for (TControl* c : StoredControls(form)) {
        QRect r = StoredRect(c);
        out << sep << "      " << Json(c->Name()) << ": {\"rect\": [" << r.x() << ", " << r.y()
            << ", " << r.width() << ", " << r.height() << "]";
        if (auto* grid = dynamic_cast<TDBGrid*>(c)) {
            out << ", \"columns\": [";
            for (int i = 0; i < grid->ColumnCount(); ++i)
                out << (i ? ", " : "") << grid->Columns(i)->Width();
            out << "]";
        }
        out << "}";
        sep = ",\n";
    }
    out << "\n    }\n  }" << (last ? "\n" : ",\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: layoutdump OUT.json\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication app(argc, argv);
    // Built, not created: the layouts alone, without the windows' start-up handlers.
    TForm* forms[] = {new TForm1(&app), new TProfil_Form(&app), new TKoefForm(&app),
                      new TForm4(&app)};
    std::ofstream out(argv[1]);
    out << "{\n";
    for (size_t i = 0; i < std::size(forms); ++i) Dump(out, forms[i], i + 1 == std::size(forms));
    out << "}\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "layoutdump: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
