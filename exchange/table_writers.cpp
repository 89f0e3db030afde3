#include "table_writers.h"

#include "biff8_writer.h"

#include "store/schema.h"
#include "store/text_fold.h"

#include <QHash>
#include <QIODevice>
#include <QStringDecoder>

#include <string>
#include <vector>

namespace exchange {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Tab-separated lines: the export file and the save-as text.
class TextWriter final : public TableWriter {
public:
    TextWriter(QIODevice& device, Encoding encoding, bool exportFile)
        : m_sink(device)
        , m_encoder(encoding)
        , m_export(exportFile) {}

    void begin(const QStringList& titles, qint64) override {
        m_sink.put(m_encoder.preamble());
        const QString header = m_export ? QStringLiteral("Tel\tFio\tId_Ul\tUl\tDom\tKv") : titles.join(u'\t');
        m_sink.put(m_encoder.encode(header + kCrLf));
    }
    // The line of exportLine() (the export) or of the six values made one line each (the save-as
    // text), made from the values' UTF-8 straight into the file's bytes.
    void row(const RowSource& source) override {
        m_line.clear();
        for (int c = 0; c < RowSource::kColumns; ++c) {
            if (c > 0)
                m_line += '\t';
            const Field f = source.field(c);
            if (m_export && (f.null || f.utf8.empty()))
                m_line += ' ';
            else
                m_encoder.append(m_line, f.utf8, true);
        }
        m_line += "\r\n";
        m_sink.put(m_line);
    }
    void finish() override { m_sink.flush(); }

private:
    ByteSink m_sink;
    TextEncoder m_encoder;
    bool m_export;
    std::string m_line;
};

// Comma-separated values after RFC 4180: a value holding a comma, a quote, CR or LF is quoted,
// its quotes doubled; lines end in CR LF.
class CsvWriter final : public TableWriter {
public:
    CsvWriter(QIODevice& device, Encoding encoding)
        : m_sink(device)
        , m_encoder(encoding) {}

    void begin(const QStringList& titles, qint64) override {
        m_sink.put(m_encoder.preamble());
        m_line.clear();
        for (const QString& t : titles)
            add(t);
        end();
    }
    // The same rule as add(), on the values' UTF-8 (the characters it looks for are ASCII).
    void row(const RowSource& source) override {
        m_bytes.clear();
        for (int c = 0; c < RowSource::kColumns; ++c) {
            if (c > 0)
                m_bytes += ',';
            const std::string_view v = source.field(c).utf8;
            if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
                m_encoder.append(m_bytes, v, false);
                continue;
            }
            m_bytes += '"';
            for (size_t from = 0;;) {
                const size_t quote = v.find('"', from);
                m_encoder.append(m_bytes, v.substr(from, quote == v.npos ? v.npos : quote + 1 - from), false);
                if (quote == v.npos)
                    break;
                m_bytes += '"';
                from = quote + 1;
            }
            m_bytes += '"';
        }
        m_bytes += "\r\n";
        m_sink.put(m_bytes);
    }
    void finish() override { m_sink.flush(); }

private:
    std::string m_bytes;
    void add(const QString& value) {
        if (!m_first)
            m_line += u',';
        m_first = false;
        const bool quote =
            value.contains(u',') || value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n');
        if (!quote) {
            m_line += value;
            return;
        }
        m_line += u'"';
        m_line += QString(value).replace(u'"', QStringLiteral("\"\""));
        m_line += u'"';
    }
    void end() {
        m_line += kCrLf;
        m_sink.put(m_encoder.encode(m_line));
        m_line.clear();
        m_first = true;
    }

    ByteSink m_sink;
    TextEncoder m_encoder;
    QString m_line;
    bool m_first = true;
};

// An HTML page in UTF-8 holding one table; every value escaped.
class HtmlWriter final : public TableWriter {
public:
    explicit HtmlWriter(QIODevice& device)
        : m_sink(device) {}

    void begin(const QStringList& titles, qint64) override {
        m_sink.put(std::string_view("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
                                    "<title>\xD0\x90\xD0\xB1\xD0\xBE\xD0\xBD\xD1\x82\xD0\xB5\xD0\xBA\xD0\xB0"
                                    "</title>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\" "
                                    "cellpadding=\"2\">\r\n<thead>\r\n<tr>"));
        for (const QString& t : titles) {
            m_sink.put(std::string_view("<th>"));
            m_sink.put(t.toHtmlEscaped().toUtf8());
            m_sink.put(std::string_view("</th>"));
        }
        m_sink.put(std::string_view("</tr>\r\n</thead>\r\n<tbody>\r\n"));
    }
    void row(const RowSource& source) override {
        m_sink.put(std::string_view("<tr>"));
        for (int c = 0; c < RowSource::kColumns; ++c) {
            m_sink.put(std::string_view("<td>"));
            escape(source.field(c).utf8);
            m_sink.put(std::string_view("</td>"));
        }
        m_sink.put(std::string_view("</tr>\r\n"));
    }
    void finish() override {
        m_sink.put(std::string_view("</tbody>\r\n</table>\r\n</body>\r\n</html>\r\n"));
        m_sink.flush();
    }

private:
    // Escapes on the UTF-8 bytes: the characters to escape are all ASCII. The runs between them go
    // in whole.
    void escape(std::string_view v) {
        for (size_t from = 0; from < v.size();) {
            const size_t special = v.find_first_of("&<>\"'", from);
            m_sink.put(v.substr(from, special == v.npos ? v.npos : special - from));
            if (special == v.npos)
                return;
            from = special + 1;
            switch (v[special]) {
            case '&':
                m_sink.put(std::string_view("&amp;"));
                break;
            case '<':
                m_sink.put(std::string_view("&lt;"));
                break;
            case '>':
                m_sink.put(std::string_view("&gt;"));
                break;
            case '"':
                m_sink.put(std::string_view("&quot;"));
                break;
            default:
                m_sink.put(std::string_view("&#39;"));
            }
        }
    }

    ByteSink m_sink;
};

// Rich Text in the Windows-1251 code page: a table of the titles and the rows; characters of the
// code page beyond ASCII as \'xx, others as \uN with a question mark for readers without Unicode.
class RtfWriter final : public TableWriter {
public:
    explicit RtfWriter(QIODevice& device)
        : m_sink(device)
        , m_codePage(0x10000, 0) {
        QStringDecoder decode("windows-1251");
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = char(b);
            const QString c = decode(QByteArray(&byte, 1));
            if (c.size() == 1)
                m_codePage[c[0].unicode()] = uchar(b);
        }
    }

    void begin(const QStringList& titles, qint64) override {
        m_sink.put(std::string_view("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 "
                                    "Arial;}}\r\n\\viewkind4\\uc1\\f0\\fs18\r\n"));
        static const int widths[] = {1100, 3600, 600, 2800, 700, 600};
        int right = 0;
        m_rowStart = "\\trowd\\trgaph60\\trleft0";
        for (int w : widths) {
            right += w;
            m_rowStart += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                          QByteArray::number(right);
        }
        m_rowStart += "\r\n";
        m_sink.put(m_rowStart);
        for (const QString& t : titles) {
            m_sink.put(std::string_view("\\pard\\intbl\\b "));
            put(t);
            m_sink.put(std::string_view("\\b0\\cell "));
        }
        m_sink.put(std::string_view("\\row\r\n"));
    }
    void row(const RowSource& source) override {
        m_sink.put(m_rowStart);
        for (int c = 0; c < RowSource::kColumns; ++c) {
            m_sink.put(std::string_view("\\pard\\intbl "));
            put(source.field(c).utf8);
            m_sink.put(std::string_view("\\cell "));
        }
        m_sink.put(std::string_view("\\row\r\n"));
    }
    void finish() override {
        m_sink.put(std::string_view("\\pard\\par\r\n}\r\n"));
        m_sink.flush();
    }

private:
    // A value given as UTF-8: the same as put(QString) of it, made from its bytes (runs of plain
    // ASCII go in whole). Bytes that are not UTF-8 go the long way, as Qt reads them.
    void put(std::string_view utf8) {
        static const char hex[] = "0123456789abcdef";
        size_t run = 0; // the start of the run of plain ASCII not yet put
        for (size_t i = 0; i < utf8.size();) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            if (b >= 0x20 && b < 0x80 && b != '\\' && b != '{' && b != '}') {
                ++i;
                continue;
            }
            m_sink.put(utf8.substr(run, i - run));
            const size_t at = i;
            char32_t c;
            if (!store::text::nextUtf8(utf8, i, c)) {
                put(QString::fromUtf8(utf8.data() + at, qsizetype(utf8.size() - at)));
                return;
            }
            run = i;
            if (c < 0x10000 && m_codePage[c] != 0 && c >= 0x80) {
                const unsigned char byte = m_codePage[c];
                const char escaped[] = {'\\', '\'', hex[byte >> 4], hex[byte & 15]};
                m_sink.put(std::string_view(escaped, 4));
            } else if (c == u'\r') {
                // CR LF is one line break (the LF puts it); a lone CR is one too.
                if (i >= utf8.size() || utf8[i] != '\n')
                    m_sink.put(std::string_view("\\line "));
            } else {
                put(QString::fromUcs4(&c, 1));
            }
        }
        m_sink.put(utf8.substr(run));
    }
    void put(const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\\' || c == u'{' || c == u'}') {
                m_sink.put('\\');
                m_sink.put(char(c));
            } else if (c == u'\t') {
                m_sink.put(std::string_view("\\tab "));
            } else if (c == u'\n') {
                m_sink.put(std::string_view("\\line "));
            } else if (c == u'\r') {
                // CR LF is one line break; a lone CR is one too.
                if (i + 1 >= text.size() || text[i + 1] != u'\n')
                    m_sink.put(std::string_view("\\line "));
            } else if (c >= 0x20 && c < 0x80) {
                m_sink.put(char(c));
            } else if (m_codePage[c] != 0) {
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', '\'', hex[m_codePage[c] >> 4], hex[m_codePage[c] & 15]};
                m_sink.put(std::string_view(escaped, 4));
            } else {
                // \uN takes a signed 16-bit number; characters beyond are written as their two halves.
                m_sink.put(QByteArray("\\u" + QByteArray::number(qint16(c)) + '?'));
            }
        }
    }

    ByteSink m_sink;
    std::vector<unsigned char> m_codePage; // a character's byte in Windows-1251 (from 0x80); 0: none
    QByteArray m_rowStart;
};

} // namespace

bool usesCodePage(Format format) {
    return format == Format::Export || format == Format::Txt || format == Format::Csv;
}

double sheetColumnChars(int column) {
    const int width = store::abDataTable().columns[column].width;
    const qsizetype title = store::abDataTitles().value(column).size();
    return double(std::max<qsizetype>(width, title) + 2);
}

std::unique_ptr<TableWriter> makeWriter(Format format, QIODevice& device, Encoding encoding,
                                        const QStringList& sharedStrings) {
    switch (format) {
    case Format::Export:
        return std::make_unique<TextWriter>(device, encoding, true);
    case Format::Txt:
        return std::make_unique<TextWriter>(device, encoding, false);
    case Format::Csv:
        return std::make_unique<CsvWriter>(device, encoding);
    case Format::Htm:
        return std::make_unique<HtmlWriter>(device);
    case Format::Rtf:
        return std::make_unique<RtfWriter>(device);
    case Format::Xls:
        return std::make_unique<Biff8Writer>(device, sharedStrings);
    case Format::Xlsx:
        break;
    }
    return nullptr;
}

QString exportLine(const RowSource& source) {
    QString line;
    line.reserve(96);
    for (int c = 0; c < RowSource::kColumns; ++c) {
        if (c > 0)
            line += u'\t';
        const Field f = source.field(c);
        if (f.null || f.utf8.empty())
            line += u' ';
        else
            line += oneLine(f.utf8);
    }
    return line;
}

void appendClipboardLine(QString& text, const RowSource& source) {
    for (int c = 0; c < RowSource::kColumns; ++c) {
        text += oneLine(source.field(c).utf8);
        text += u'\t';
    }
    text += kCrLf;
}

} // namespace exchange
