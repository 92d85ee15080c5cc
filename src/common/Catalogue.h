#pragma once

// The station's texts in the operator's language. Every text the operator reads is written
// once, in Chinese (the source language of the catalogue), and looked up here: the window
// answers with Qt's translators (QCoreApplication::translate, the .qm files built into it),
// the cli with the catalogue built into it. Without a language chosen, the source text stands.

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the catalogue where no Qt is (lupdate is run with
// -tr-function-alias QT_TRANSLATE_NOOP+=KP_TR_NOOP): the program keeps the source text, and
// the words are looked up with Translate where they are shown.
#define KP_TR_NOOP(context, text) text
// The same for a text whose words follow a count (%n): lupdate is also run with
// -tr-function-alias QT_TRANSLATE_N_NOOP+=KP_TR_N_NOOP and gives it plural forms.
#define KP_TR_N_NOOP(context, text) text

namespace kp {

// context and source as lupdate sees them: the context of KP_TR_NOOP, or the class of a tr().
using CatalogueLookup = std::string (*)(const char* context, const char* source);

// The program's lookup, set once at start before any thread runs (nullptr: the source text).
void SetCatalogue(CatalogueLookup lookup);
// The text in the chosen language; the source text where the catalogue has none.
std::string Translate(const char* context, const char* source);

// The plural forms' lookup: the form for n (%n in it may be left for Translate to fill in).
using CataloguePluralLookup = std::string (*)(const char* context, const char* source, int n);
// Set once at start beside SetCatalogue (nullptr: the singular lookup, then the source text).
void SetPluralCatalogue(CataloguePluralLookup lookup);
// The text of a KP_TR_N_NOOP in the chosen language, in its form for n, %n replaced by n.
std::string TranslatePlural(const char* context, const char* source, int n);

// Fills %1 to %9 of a looked-up text with args in one pass: what an argument brings (a path
// with "%2" in it) is never filled in again. A placeholder without an argument stays.
std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> args);

} // namespace kp
