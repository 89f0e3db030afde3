// The grid's titles and their sort markers as they are painted.
#include "support/window_fixture.h"

#include "search/ui/db_grid.h"

#include <QHeaderView>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Pixels of the title's text (near black) in the right end of a section, where its marker is.
int textPixelsUnderTheMarker(QHeaderView* header, int section) {
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
    int dark = 0;
    for (int x = right - 16; x < right - 2; ++x)
        for (int y = 2; y < image.height() - 2; ++y)
            if (qGray(image.pixel(x, y)) < 60)
                ++dark;
    return dark;
}

TEST(GridTitles, TheSortMarkerNeverCoversTheTitle) {
    WindowFixture s({{u"2231111"_qs, u"Иванов"_qs, u"ул."_qs, u"Ленина"_qs, u"1"_qs, u"2"_qs}});
    s.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.w()));
    QHeaderView* header = s.w().grid()->horizontalHeader();
    // "Телефон" is marked at start; every column in turn after a click on its title.
    for (int section = 0; section < header->count(); ++section) {
        if (section > 0)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
        EXPECT_EQ(textPixelsUnderTheMarker(header, section), 0)
            << header->model()->headerData(section, Qt::Horizontal).toString().toStdString();
    }
}

} // namespace
