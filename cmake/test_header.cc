// Compiled only for the precompiled header that every unit test reuses
// (cmake/unit_tests.cmake).
