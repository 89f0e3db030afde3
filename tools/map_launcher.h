#pragma once

#include <QString>

namespace tools {

// The city-map program beside the directory: an executable file "vmap" in the program folder. The
// directory only starts it; the two programs exchange nothing.
class MapLauncher final {
public:
    // programFolder ends in '/'.
    explicit MapLauncher(QString programFolder);

    static constexpr const char16_t* kProgramName = u"vmap";

    // The full path of the map program.
    QString program() const { return m_program; }
    // True when the map program is there and may be run: a file (or a link to one) with the right
    // to execute it.
    bool present() const;
    // Starts the map program by its full path as a process of its own, with no switches and no
    // shell, and does not wait for it. True when the process started; a failure is not reported.
    bool start() const;

private:
    QString m_program;
};

} // namespace tools
