#include "report/FontSubset.h"

#include <hb-subset.h>

#include <memory>

namespace {

template <typename T, void (*destroy)(T*)> struct Deleter {
    void operator()(T* object) const { destroy(object); }
};
using Blob = std::unique_ptr<hb_blob_t, Deleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, Deleter<hb_face_t, hb_face_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, Deleter<hb_subset_input_t, hb_subset_input_destroy>>;

// The tables a TrueType face needs for the document library to embed it and draw its glyphs.
constexpr hb_tag_t kNeededTables[] = {
    HB_TAG('h', 'e', 'a', 'd'), HB_TAG('h', 'h', 'e', 'a'), HB_TAG('m', 'a', 'x', 'p'), HB_TAG('h', 'm', 't', 'x'),
    HB_TAG('l', 'o', 'c', 'a'), HB_TAG('c', 'm', 'a', 'p'), HB_TAG('p', 'o', 's', 't')};

// Tables the document never reads: layout (the report places every glyph itself), vertical metrics and
// bitmaps. HarfBuzz drops the bitmaps by default; without the layout tables no glyph reached only through
// a substitution is kept.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'), HB_TAG('B', 'A', 'S', 'E'),
    HB_TAG('J', 'S', 'T', 'F'), HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'),
    HB_TAG('B', 'D', 'F', ' '), HB_TAG('F', 'F', 'T', 'M')};

bool hasTable(hb_face_t* face, hb_tag_t tag) {
    hb_tag_t tags[64];
    unsigned offset = 0;
    for (;;) {
        unsigned count = sizeof tags / sizeof tags[0];
        const unsigned total = hb_face_get_table_tags(face, offset, &count, tags);
        for (unsigned i = 0; i < count; ++i) {
            if (tags[i] == tag)
                return true;
        }
        offset += count;
        if (count == 0 || offset >= total)
            return false;
    }
}

// Why the face cannot be cut down, or empty when it can.
QString faceProblem(hb_face_t* face) {
    if (!hasTable(face, HB_TAG('g', 'l', 'y', 'f')))
        return QStringLiteral("the face has no TrueType outlines");
    for (const hb_tag_t tag : {HB_TAG('g', 'l', 'y', 'f'), kNeededTables[0], kNeededTables[1], kNeededTables[2],
                               kNeededTables[3], kNeededTables[4], kNeededTables[5], kNeededTables[6]}) {
        char name[5] = {};
        hb_tag_to_string(tag, name);
        if (!hasTable(face, tag))
            return QStringLiteral("the face has no \"%1\" table").arg(QLatin1String(name));
        // A table listed in the face's directory but lying (partly) beyond the file's end is handed over
        // empty or shorter.
        const Blob table(hb_face_reference_table(face, tag));
        if (hb_blob_get_length(table.get()) == 0)
            return QStringLiteral("the font file is cut short");
    }
    if (hb_face_get_glyph_count(face) == 0)
        return QStringLiteral("the face has no glyphs");
    return QString();
}

} // namespace

QByteArray subsetTrueTypeFont(const QByteArray& font, int faceIndex, const std::vector<char16_t>& characters,
                              QString* errorText) {
    const auto fail = [errorText](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reason;
        return QByteArray();
    };
    // The blob reads the caller's bytes in place; everything made from it ends within this function.
    const Blob blob(hb_blob_create(font.constData(), static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr));
    const unsigned faces = hb_face_count(blob.get());
    if (faces == 0)
        return fail(font.size() < 12 ? QStringLiteral("the font file is cut short")
                                     : QStringLiteral("the file is no TrueType font or collection"));
    if (faceIndex < 0 || unsigned(faceIndex) >= faces)
        return fail(QStringLiteral("the font file has no face %1").arg(faceIndex));
    const Face face(hb_face_create(blob.get(), unsigned(faceIndex)));
    if (const QString problem = faceProblem(face.get()); !problem.isEmpty())
        return fail(problem);

    const SubsetInput input(hb_subset_input_create_or_fail());
    if (input == nullptr)
        return fail(QStringLiteral("no memory for cutting the font down"));
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (const char16_t c : characters)
        hb_set_add(unicodes, c);
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const hb_tag_t tag : kDroppedTables)
        hb_set_add(dropped, tag);
    // The missing-glyph glyph keeps its outline. The name table keeps HarfBuzz's default records (names 0 to
    // 6 in English), the ones the document library names the font by; with every record kept it refuses
    // the font.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

    const Face subset(hb_subset_or_fail(face.get(), input.get()));
    if (subset == nullptr)
        return fail(QStringLiteral("the face's tables are damaged"));
    const Blob file(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(file.get(), &length);
    if (data == nullptr || length == 0)
        return fail(QStringLiteral("no memory for cutting the font down"));
    return QByteArray(data, static_cast<qsizetype>(length));
}
