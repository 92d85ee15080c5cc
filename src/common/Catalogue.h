#pragma once

// The station's texts in the operator's language. Every text the operator reads is written
// once, in Chinese (the source language of the catalogue), and looked up here: the window
// answers with Qt's translators (QCoreApplication::translate, the .qm files built into it),
// the cli with the catalogue built into it. Without a language chosen, the source text stands.

#include <string>

// Marks a text for the catalogue where no Qt is (lupdate is run with
// -tr-function-alias QT_TRANSLATE_NOOP+=KP_TR_NOOP): the program keeps the source text, and
// the words are looked up with Translate where they are shown.
#define KP_TR_NOOP(context, text) text

namespace kp {

// context and source as lupdate sees them: the context of KP_TR_NOOP, or the class of a tr().
using CatalogueLookup = std::string (*)(const char* context, const char* source);

// The program's lookup, set once at start before any thread runs (nullptr: the source text).
void SetCatalogue(CatalogueLookup lookup);
// The text in the chosen language; the source text where the catalogue has none.
std::string Translate(const char* context, const char* source);

} // namespace kp
