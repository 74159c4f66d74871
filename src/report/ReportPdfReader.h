#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A text the first page shows: drawn at (x, y) in points from the page's lower left corner, in the
// characters its font maps its codes to.
struct PdfTextRun {
    double x = 0;
    double y = 0;
    QString text;
};

// A file the document carries (an embedded file of its catalog), under its name.
struct PdfAttachment {
    QString name;
    QByteArray content;
};

// Reads back what the PDF report of this program holds: the document information's subject and
// keywords, the embedded files and the texts of the first page. It reads the documents the report
// writer makes (a cross-reference table, uncompressed or Flate-compressed streams) and nothing more: any
// other file is refused with the reason, never read past its end, however its lengths and offsets lie.
class ReportPdfReader {
public:
    // False when `document` cannot be read as such a report; `error` then says why, in words.
    bool read(const QByteArray& document, QString* error);

    const QString& subject() const { return m_subject; }
    const QString& keywords() const { return m_keywords; }
    const std::vector<PdfAttachment>& attachments() const { return m_attachments; }
    // The first page's texts in the order they are drawn, and the page's size in points.
    const std::vector<PdfTextRun>& firstPageText() const { return m_text; }
    double firstPageWidth() const { return m_pageWidth; }
    double firstPageHeight() const { return m_pageHeight; }

private:
    QString m_subject;
    QString m_keywords;
    std::vector<PdfAttachment> m_attachments;
    std::vector<PdfTextRun> m_text;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
};
