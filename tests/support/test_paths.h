#pragma once

#include <QtCore/QString>

namespace orbelin::test {

// Files of this build and of the tests' fixtures. The folders come from one generated
// source, not from a macro on every test: a clone in another folder then compiles the same
// test units, and only that source differs.
QString devCertFile(const QString& name);
QString fixtureFile(const QString& relativePath);

}  // namespace orbelin::test
