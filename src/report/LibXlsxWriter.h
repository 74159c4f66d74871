#pragma once

#include <QString>

#include <xlsxwriter.h>

// The workbook library, opened when a workbook is first written instead of when the program starts:
// libxlsxwriter brings its zip and crypto libraries with it, which the window's start should not wait
// for. The members are the library's functions of the same name.
struct LibXlsxWriter {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_set_properties) workbook_set_properties;
    decltype(&::workbook_set_custom_property_string) workbook_set_custom_property_string;
    decltype(&::workbook_close) workbook_close;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime;
    decltype(&::worksheet_set_portrait) worksheet_set_portrait;
    decltype(&::worksheet_set_paper) worksheet_set_paper;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::worksheet_repeat_rows) worksheet_repeat_rows;
    decltype(&::worksheet_merge_range) worksheet_merge_range;
    decltype(&::worksheet_insert_image_buffer_opt) worksheet_insert_image_buffer_opt;
    decltype(&::worksheet_fit_to_pages) worksheet_fit_to_pages;
    decltype(&::format_set_align) format_set_align;
    decltype(&::format_set_num_format_index) format_set_num_format_index;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::format_set_shrink) format_set_shrink;
    decltype(&::format_set_font_size) format_set_font_size;
    decltype(&::lxw_strerror) lxw_strerror;

    // The library, opened on the first call (from any thread; it stays open); null when it cannot be
    // opened or lacks a function, with the reason in `error`.
    static const LibXlsxWriter* load(QString* error);
};
