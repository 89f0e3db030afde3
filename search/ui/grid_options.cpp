/*
 * Maps a field name to its column colour, and works out the pixel room a grid's columns may take
 * and the widths that fit them into it.
 */
#include "grid_options.h"

namespace search {

QColor ColouredFont::colourOfField(const QString& field) {
    if (field.compare(u"TEL", Qt::CaseInsensitive) == 0)
        return colourOfColumn(0);
    if (field.compare(u"FIO", Qt::CaseInsensitive) == 0)
        return colourOfColumn(1);
    return colourOfColumn(2);
}

int GridGeometry::room() const {
    // Example: outer width 300, scroll bar 17, indicator with vertical lines and a single 3D
    // border leave 300 - 17 - 11 - 1 - 4 = 267.
    int room = outerWidth - scrollBarWidth;
    if (indicator) {
        room -= 11;
        if (verticalLines)
            room -= 1;
    }
    if (singleBorder)
        room -= threeD ? 4 : 2;
    return room;
}

QList<int> fitColumnWidths(const QList<int>& widths, int room, bool verticalLines) {
    const int n = int(widths.size());
    if (n == 0)
        return widths;
    int total = 0;
    for (int w : widths)
        total += w;
    if (verticalLines)
        total += n;
    QList<int> out = widths;
    if (room > total) {
        const int add = (room - total) / n;
        for (int& w : out)
            w += add;
    } else if (room < total) {
        // Example: widths 50, 60, 70 with vertical lines total 183; room 170 gives 13 over 3, so 5
        // is taken from each, leaving 2 pixels unused.
        const int take = (total - room) / n + ((total - room) % n ? 1 : 0);
        for (int& w : out)
            w -= take;
    }
    return out;
}

} // namespace search
