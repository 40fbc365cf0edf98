/* Exports OrtGetApiBase with an API base that offers no API version 24. */
#include <stdint.h>

struct FakeApiBase
{
    const void* (*getApi)(uint32_t version);
    const char* (*getVersionString)(void);
};

static const void* fakeGetApi(uint32_t version)
{
    (void)version;
    return 0;
}

static const char* fakeVersion(void)
{
    return "1.16.3-fake";
}

static const struct FakeApiBase s_base = {fakeGetApi, fakeVersion};

const struct FakeApiBase* OrtGetApiBase(void)
{
    return &s_base;
}
