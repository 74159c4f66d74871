#pragma once

#include <QString>

// A shared library opened while the program runs (dlopen) instead of linked: for a library that only
// some of the program's work needs, so that the program starts without it and what it brings. It stays
// open for the rest of the run.
class SharedLibrary {
public:
    // Opens the library by its file name (its soname); false with the reason in error().
    bool open(const char* soname);

    // Takes the function `name` of the opened library into `function`; false, with error() naming the
    // function, when the library has none of that name. After a failure error() keeps the first reason.
    template <typename Function> bool resolve(const char* name, Function& function) {
        function = reinterpret_cast<Function>(symbol(name));
        return function != nullptr;
    }

    // Why the library cannot be used; empty while every step succeeded.
    QString error() const { return m_error; }

private:
    void* symbol(const char* name);

    void* m_handle = nullptr;
    QString m_soname;
    QString m_error;
};

// A set of functions of one library, taken the first time they are asked for and kept for the rest of
// the run: `take` resolves each function of the set from the opened library. Made once, as a static.
template <typename Functions> class LoadedFunctions {
public:
    // `what` names the library in the reason of a failure ("PostgreSQL client"); empty: the soname says it.
    LoadedFunctions(const char* soname, const QString& what, void (*take)(SharedLibrary&, Functions&)) {
        SharedLibrary library;
        if (library.open(soname))
            take(library, m_functions);
        if (!library.error().isEmpty())
            m_error = what.isEmpty() ? library.error() : what + QStringLiteral(": ") + library.error();
    }

    // The functions, or null with the reason in `error`.
    const Functions* get(QString* error) const {
        if (m_error.isEmpty())
            return &m_functions;
        if (error)
            *error = m_error;
        return nullptr;
    }

private:
    Functions m_functions{};
    QString m_error;
};
