/* Exports OrtGetApiBase, which returns NULL. */
const void* OrtGetApiBase(void)
{
    return 0;
}
