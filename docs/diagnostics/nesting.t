$ python3 -c "print('export int main() {'); print('if (true)' * 300000); print('return 1; return 0; }')" > deep.fern
$ fernc deep.fern 2>&1 | grep Error
Error: nesting too deep
