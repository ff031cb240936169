module portlink.example/go-host

go 1.19
