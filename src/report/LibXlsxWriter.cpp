/*
 * Opens the workbook library at run time and fills one table of its functions, which every caller
 * of load shares.
 */
#include "report/LibXlsxWriter.h"

#include "platform/SharedLibrary.h"

#ifndef OLVIX_XLSXWRITER_SONAME
// The build can define another name; this one holds only when it does not.
#define OLVIX_XLSXWRITER_SONAME "libxlsxwriter.so.4"
#endif

namespace {

// Each name is looked up as text, so the compiler cannot tell when a member is left out. A
// function added to the struct needs its line here too, with the same name on both sides.
void takeFunctions(SharedLibrary& library, LibXlsxWriter& f) {
    library.resolve("workbook_new_opt", f.workbook_new_opt);
    library.resolve("workbook_add_worksheet", f.workbook_add_worksheet);
    library.resolve("workbook_add_format", f.workbook_add_format);
    library.resolve("workbook_set_properties", f.workbook_set_properties);
    library.resolve("workbook_set_custom_property_string", f.workbook_set_custom_property_string);
    library.resolve("workbook_close", f.workbook_close);
    library.resolve("worksheet_write_string", f.worksheet_write_string);
    library.resolve("worksheet_write_number", f.worksheet_write_number);
    library.resolve("worksheet_write_datetime", f.worksheet_write_datetime);
    library.resolve("worksheet_set_portrait", f.worksheet_set_portrait);
    library.resolve("worksheet_set_paper", f.worksheet_set_paper);
    library.resolve("worksheet_set_column", f.worksheet_set_column);
    library.resolve("worksheet_repeat_rows", f.worksheet_repeat_rows);
    library.resolve("worksheet_merge_range", f.worksheet_merge_range);
    library.resolve("worksheet_insert_image_buffer_opt", f.worksheet_insert_image_buffer_opt);
    library.resolve("worksheet_fit_to_pages", f.worksheet_fit_to_pages);
    library.resolve("format_set_align", f.format_set_align);
    library.resolve("format_set_num_format_index", f.format_set_num_format_index);
    library.resolve("format_set_num_format", f.format_set_num_format);
    library.resolve("format_set_shrink", f.format_set_shrink);
    library.resolve("format_set_font_size", f.format_set_font_size);
    library.resolve("lxw_strerror", f.lxw_strerror);
}

} // namespace

const LibXlsxWriter* LibXlsxWriter::load(QString* error) {
    // A function's static is initialised once, even when several threads arrive together, so the
    // library is opened on the first call and later calls, also after a failure, only ask for the
    // stored result.
    static const LoadedFunctions<LibXlsxWriter> loaded(OLVIX_XLSXWRITER_SONAME, QString(), takeFunctions);
    return loaded.get(error);
}
