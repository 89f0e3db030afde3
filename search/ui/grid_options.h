#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace search {

// The coloured font: number in maroon, subscriber in dark blue, the address columns in dark teal.
// The grid, the record editor and the card show these colours while the option is on.
struct ColouredFont {
    bool on = false;

    static QColor colourOfColumn(int column) {
        if (column == 0)
            return QColor(128, 0, 0);
        if (column == 1)
            return QColor(0, 0, 98);
        return QColor(0, 64, 64);
    }
    // By field name: TEL, FIO, or any address field.
    static QColor colourOfField(const QString& field);
    // The colour a column's text is shown in now: its colour while the option is on, black otherwise.
    QColor textColour(int column) const { return on ? colourOfColumn(column) : QColor(Qt::black); }
};

// The room the columns of a grid may take, from the grid's outer width: a vertical scroll bar's
// width is always kept free, and the indicator column and the border take theirs.
struct GridGeometry {
    int outerWidth = 0;
    int scrollBarWidth = 0;
    bool indicator = true;
    bool verticalLines = true;
    bool singleBorder = true;
    bool threeD = true;
    int room() const;
};

// Spreads the difference between the room and the columns' total width evenly over the columns:
// widening adds (room - total) div n to each, the remainder unused; narrowing takes
// (total - room) div n from each, one more when the division leaves a remainder. With vertical
// lines every column counts one pixel more.
QList<int> fitColumnWidths(const QList<int>& widths, int room, bool verticalLines);

} // namespace search
