#pragma once
// The translation lookup: every text a user sees passes through it. It is bound to one gettext catalogue
// (.mo) by file path; texts are Windows-1252 on both sides, whatever charset the catalogue declares.

#include <string>

namespace platform {

// Binds the lookup to the catalogue at path. A missing, unreadable or corrupt catalogue leaves the lookup
// unbound (every text comes back unchanged), returns false and describes the reason in *error.
bool BindCatalogue(const std::string& path, std::string* error = nullptr);
void UnbindCatalogue();
// The path of the bound catalogue, empty when unbound.
std::string BoundCatalogue();

// The translation of a Windows-1252 text, or the text itself when the catalogue has none, or when the
// translation's printf placeholders differ from those of the original.
std::string Translate(const std::string& text);

// gettext's usual short name.
inline std::string _(const std::string& text) { return Translate(text); }

}  // namespace platform
