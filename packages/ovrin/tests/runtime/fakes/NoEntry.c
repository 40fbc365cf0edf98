/* A shared library that is not ONNX Runtime: it exports no OrtGetApiBase. */
int ovrinFakeNothingHere(void)
{
    return 0;
}
