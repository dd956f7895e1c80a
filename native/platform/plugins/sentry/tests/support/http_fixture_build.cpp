// The shared loopback fixture server, built into these tests.
#include "testing/http_fixture.cpp"
