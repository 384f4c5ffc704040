#pragma once
// A script error in our QML fails the test that met it. Qt only prints such an error, and the
// control it broke then does nothing: a button whose handler called a method QML cannot see
// closed nothing, and every test passed. Each test program's entry point asks for it before its
// tests run; it watches the messages only while they run.

namespace fdn::testing {

void failTestsOnScriptErrors();

} // namespace fdn::testing
