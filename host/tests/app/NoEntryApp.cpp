// A library that loads but exports no application entry.
extern "C" __attribute__((visibility("default"))) int veskar_something_else()
{
    return 0;
}
