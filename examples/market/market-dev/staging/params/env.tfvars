greeting = "hello from staging"
