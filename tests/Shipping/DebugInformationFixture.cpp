// A program built with full debug information, which names its source file and the folder
// it was built in: what a scan of shipped files must look past.

int main()
{
    return 0;
}
